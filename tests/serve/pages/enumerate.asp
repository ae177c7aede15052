<% var keys = [], values = [];
for (var e = new Enumerator(Request.QueryString); !e.atEnd(); e.moveNext()) keys.push(e.item() + "=" + Request.QueryString(e.item()).Count);
for (var v = new Enumerator(Request.QueryString("b")); !v.atEnd(); v.moveNext()) values.push(v.item()); %><%= keys.join(",") %>|<%= values.join("|") %>