<%
var observer = Server.CreateObject("NorvaTest.PageObserver");
Response.ContentType = "application/octet-stream";
Response.BinaryWrite(observer.Body);
%>