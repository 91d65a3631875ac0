<?php include __DIR__."/inc/header.php"; ?>
<h1>Issued policies</h1>
<table>
<tr><th>No</th><th>Policy</th><th>Holder</th><th>Premium</th></tr>
<?php for ($i = 1; $i <= 1000; $i++) { ?>
<tr class="<?php if ($i % 2 == 0) echo 'even'; else echo 'odd'; ?>"><td><?= $i ?></td><td>P-<?= 100000 + $i ?></td><td>Holder <?= $i % 97 ?></td><td><?= sprintf('%.2f', $i * 12.5) ?></td></tr>
<?php } ?>
</table>
<?php include __DIR__."/inc/footer.php"; ?>
