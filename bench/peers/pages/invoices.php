<?php
function escape_text($raw) {
  $esc = '';
  for ($e = 0; $e < strlen($raw); $e++) {
    $c = substr($raw, $e, 1);
    if ($c === '<') $esc = $esc . '&lt;';
    else if ($c === '>') $esc = $esc . '&gt;';
    else if ($c === '&') $esc = $esc . '&amp;';
    else $esc = $esc . $c;
  }
  return $esc;
}
function money($amount) {
  $cents = (int) round($amount * 100);
  $whole = strval(intdiv($cents, 100));
  $money = '';
  while (strlen($whole) > 3) {
    $money = ' ' . substr($whole, strlen($whole) - 3, 3) . $money;
    $whole = substr($whole, 0, strlen($whole) - 3);
  }
  return $whole . $money . ',' . substr(strval(100 + $cents % 100), 1, 2);
}
function page() {
?><table>
<?php $sum = 0.0;
  for ($row = 1; $row <= 3000; $row++) {
    $raw = 'Holder <' . strval($row % 89) . '> & Sons';
    $esc = escape_text($raw);
    $amount = $row * 37.25 + ($row % 13) * 1000.5;
    $sum = $sum + $amount;
    $money = money($amount); ?>
<tr><td><?= $row ?></td><td><?= $esc ?></td><td class="num"><?= $money ?></td></tr>
<?php } ?>
</table>
<p>Total: <?= money($sum / 3000) ?></p>
<?php
}
