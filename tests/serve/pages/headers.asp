<%
Response.Status = "201 Created";
Response.AddHeader("X-Test", "yes");
var refused = [];
try { Response.AddHeader("X-Split", "a\r\nSet-Cookie: evil=1"); } catch (e) { refused.push("header " + (e.number >>> 0).toString(16)); }
try { Response.Cookies("c").Value = "a\nb"; } catch (e) { refused.push("cookie " + (e.number >>> 0).toString(16)); }
try { Response.Status = "abc"; } catch (e) { refused.push("status"); }
%><%= refused.join(",") %>