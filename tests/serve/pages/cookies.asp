<%
var cookie = Response.Cookies("out");
cookie.Value = "v 1&2";
cookie.Path = "/sub";
cookie.HttpOnly = true;
Response.Cookies("plain").Value = "x";
%>in=<%= Request.Cookies("in") %>;other=<%= Request.Cookies("other") %>;count=<%= Request.Cookies.Count %>