<p>before</p>
<% var n = 1;
   throw new Error("boom <b>" + n); %>
<p>after</p>
