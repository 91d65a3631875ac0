<?php
function page() {
  $months = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
             'November', 'December'];
  $regions = [];
  for ($r = 0; $r <= 84; $r++)
    $regions[$r] = 'Region ' . strval($r + 1) . ' (' . strtoupper(substr('abcdefghijklmnopqrstuvwxyz', $r % 26, 3)) . ')';
  $options = 0; ?>
<form method="post" action="/quote.htm">
<?php for ($h = 1; $h <= 150; $h++) {
  $year = 1930 + ($h * 37) % 79; $month = ($h * 5) % 12; $region = ($h * 13) % 85; ?>
<fieldset><legend>Insured person <?= $h ?></legend>
<label>Born in <select name="year<?= $h ?>">
<?php for ($y = 2008; $y >= 1930; $y--) { ?><option value="<?= $y ?>"<?php if ($y == $year) echo ' selected' ?>><?= $y ?></option>
<?php $options = $options + 1; } ?></select></label>
<label>Month <select name="month<?= $h ?>">
<?php for ($m = 0; $m <= 11; $m++) { ?><option value="<?= $m + 1 ?>"<?php if ($m == $month) echo ' selected' ?>><?= $months[$m] ?></option>
<?php $options = $options + 1; } ?></select></label>
<label>Day <select name="day<?= $h ?>">
<?php for ($d = 1; $d <= 31; $d++) {
  $day = $d < 10 ? '0' . strval($d) : strval($d); ?><option<?php if ($d == 1 + $h % 28) echo ' selected' ?>><?= $day ?></option>
<?php $options = $options + 1; } ?></select></label>
<label>Region <select name="region<?= $h ?>">
<?php for ($r = 0; $r <= 84; $r++) { ?><option value="<?= $r ?>"<?php if ($r == $region) echo ' selected="selected"' ?>><?= $regions[$r] ?></option>
<?php $options = $options + 1; } ?></select></label>
</fieldset>
<?php } ?>
</form>
<p><?= $options ?> options</p>
<?php
}
