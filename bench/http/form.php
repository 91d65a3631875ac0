<?php include __DIR__."/inc/header.php"; ?>
<h1>Форма</h1>
<form method="post" action="/form.htm">
<p><label>Имя <input name="name"></label> <label>Комментарий <input name="comment"></label> <input type="submit" value="Отправить"></p>
</form>
<p>Имя: <?= htmlspecialchars($_REQUEST['name'] ?? '', ENT_QUOTES) ?></p>
<p>Комментарий: <?= htmlspecialchars($_REQUEST['comment'] ?? '', ENT_QUOTES) ?></p>
<?php include __DIR__."/inc/footer.php"; ?>
