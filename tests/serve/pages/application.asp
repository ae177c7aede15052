<%
if (Request.QueryString("set").Count > 0) {
  Application.Lock();
  Application.shared = String(Request.QueryString("set"));
  Application.Unlock();
}
%>shared=<%= Application.shared %>;started=<%= Application("started") %>;sum=<%= Application("calculator").Add(2, 40) %>