<?php include __DIR__."/inc/header.php"; ?>
<h1>Form</h1>
<form method="post" action="/form.htm">
<p><label>Name <input name="name"></label> <label>Comment <input name="comment"></label> <input type="submit" value="Send"></p>
</form>
<p>Name sent: <?= htmlspecialchars($_REQUEST['name'] ?? '', ENT_QUOTES) ?></p>
<p>Comment sent: <?= htmlspecialchars($_REQUEST['comment'] ?? '', ENT_QUOTES) ?></p>
<?php include __DIR__."/inc/footer.php"; ?>
