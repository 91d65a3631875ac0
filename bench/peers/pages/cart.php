<?php
// Format's %m with the office's conventions: a non-breaking space between
// thousands, a decimal comma and the rouble after a space (cp1251 bytes).
function money($x) { return number_format($x, 2, ',', "\xA0") . " \xF0."; }
function fixed2($x) { return number_format($x, 2, ',', ''); }
function page() {
  $items = []; $prices = []; $counts = [];
  for ($i = 0; $i <= 49; $i++) {
    $items[$i] = 'Policy option ' . strval($i + 1);
    $prices[$i] = 100.0 + $i * 37.25;
    $counts[$i] = 0;
  }
  $grand = 0.0; $lines = 0; ?>
<table class="cart">
<?php for ($order = 1; $order <= 300; $order++) {
  $n = 0;
  for ($k = 1; $k <= 8; $k++) {
    $item = ($order * 7 + $k * 13) % 50;
    $counts[$item] = $counts[$item] + 1 + $k % 3;
    $n = $n + 1;
  }
  $total = 0.0;
  for ($i = 0; $i <= 49; $i++)
    if ($counts[$i] > 0) {
      $sum = $prices[$i] * $counts[$i];
      $total = $total + $sum;
      $lines = $lines + 1; ?>
<tr><td><?= $items[$i] ?></td><td class="num"><?= $counts[$i] ?></td><td class="num"><?= fixed2($prices[$i]) ?></td><td class="num"><?= money($sum) ?></td></tr>
<?php    $counts[$i] = 0;
    }
  $discount = 0.0;
  if ($total > 5000) $discount = floor($total * 3) / 100;
  $grand = $grand + $total - $discount; ?>
<tr class="total"><td colspan="3">Order <?= $order ?>, <?= $n ?> items<?php if ($discount > 0) echo ', discount ', fixed2($discount) ?></td><td class="num"><?= money($total - $discount) ?></td></tr>
<?php } ?>
</table>
<p><?= $lines ?> lines, <?= money($grand) ?> in all</p>
<?php
}
