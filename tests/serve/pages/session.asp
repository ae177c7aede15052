<%
if (Request.QueryString("set").Count > 0) Session.note = String(Request.QueryString("set"));
if (Request.QueryString("abandon").Count > 0) Session.Abandon();
%>note=<%= Session("note") %>;timeout=<%= Session.Timeout %>