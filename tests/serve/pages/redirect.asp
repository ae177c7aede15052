<% Response.Redirect("/query.asp?a=moved"); %>not here
