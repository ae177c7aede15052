<%@ Language=JavaScript CodePage=1252 %>
café <%= Request.QueryString("q") %>