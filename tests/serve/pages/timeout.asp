<% Server.ScriptTimeout = 1;
   while (true) Response.Write(""); %>
