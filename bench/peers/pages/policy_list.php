<?php
function escape_text($raw) {
  $esc = '';
  for ($e = 0; $e < strlen($raw); $e++) {
    $c = $raw[$e];
    if ($c === '<') $esc = $esc . '&lt;';
    else if ($c === '>') $esc = $esc . '&gt;';
    else if ($c === '&') $esc = $esc . '&amp;';
    else $esc = $esc . $c;
  }
  return $esc;
}
function money($amount) {
  $cents = (int) round($amount * 100, 0, PHP_ROUND_HALF_EVEN);
  $whole = strval(intdiv($cents, 100));
  $money = '';
  while (strlen($whole) > 3) {
    $money = ' ' . substr($whole, -3) . $money;
    $whole = substr($whole, 0, -3);
  }
  return $whole . $money . ',' . substr(strval(100 + $cents % 100), 1, 2);
}
function holder_cell($holder) {
  $esc = escape_text($holder);
  if (strlen($esc) > 30) $esc = substr($esc, 0, 27) . '...'; ?><td title="<?= $esc ?>"><?= $esc ?></td><?php
}
function status($code, &$active) {
  switch ($code) {
    case 0: return ['draft', 'grey'];
    case 1: $active = $active + 1; return ['active', 'green'];
    case 2: return ['suspended', 'amber'];
    case 3: return ['cancelled', 'red'];
    default: return ['expired', 'grey'];
  }
}
function policy_row($row, $holder, $code, $amount, &$active, &$sum) {
  $cls = $row % 2 == 0 ? 'even' : 'odd';
  [$statusText, $statusClass] = status($code, $active);
  $sum = $sum + $amount; ?>
<tr class="<?= $cls ?>"><td><?= $row ?></td><?php holder_cell($holder) ?><td class="<?= $statusClass ?>"><?= $statusText ?></td><td class="num"><?= money($amount) ?></td></tr>
<?php
}
function page() {
  $active = 0; $sum = 0.0; ?>
<table class="policies">
<tr><th>No</th><th>Holder</th><th>Status</th><th>Premium</th></tr>
<?php for ($row = 1; $row <= 2500; $row++) {
  $holder = 'Holder <' . strval($row % 97) . '> & Partners';
  $code = ($row * 7) % 5;
  $amount = 1000 + $row * 13.75 + ($row % 9) * 250.5;
  policy_row($row, $holder, $code, $amount, $active, $sum);
} ?>
</table>
<p><?= $active ?> active, <?= number_format($sum, 2, ',', '') ?> in all</p>
<?php
}
