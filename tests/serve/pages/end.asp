before<% Response.End(); %>after
<% try { Response.End(); } catch (e) {} Response.Write("after the caught end"); %>