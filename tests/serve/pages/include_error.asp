<p>top</p>
<!-- #include virtual="/inc/fails.inc" -->
<% failInInclude(); %>
