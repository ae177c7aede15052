<%@ Language="JScript" CodePage=65001 %><%
// The benchmark's page: saves the posted files into the site's hidden
// .uploads folder and answers "FILES NAME BYTES FIELDS" (the first file's
// stored name and length), the busboy peer's answer too.
var upload = Server.CreateObject("NORVA.Upload");
upload.UpLoadPath = Server.MapPath("/.uploads");
var count = upload.Upload();
Response.ContentType = "text/plain";
Response.Write(count + " " + upload.UploadedFileName + " " + upload.UploadedFileLen + " " + upload.Form.Count);
%>