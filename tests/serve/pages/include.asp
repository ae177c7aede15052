<!-- #include file="inc/helper.inc" -->
<%= greet("include") %>
