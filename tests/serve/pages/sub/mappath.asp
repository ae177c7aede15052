<%= Server.MapPath("file.txt") %>|<%= Server.MapPath("/top.txt") %>|<%= Server.URLEncode("a b&c/é") %>
