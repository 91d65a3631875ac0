<?php
require_once __DIR__ . '/conversions.php';
// The includes as functions; each include of the page adds two line breaks.
function ag_cell($cell, &$cells) { echo '<td>', $cell, '</td>'; $cells = $cells + 1; echo "\r\n\r\n"; }
function ag_badge($stars, &$badges) {
  if ($stars != '') { echo '<td class="badge">', $stars, '</td>'; $badges = $badges + 1; } else echo '<td></td>';
  echo "\r\n\r\n";
}
function ag_total($sum, $rate, &$running) { $running = $running + $sum * $rate; echo '<td>', fixed('%.2f', $running), '</td>'; echo "\r\n\r\n"; }
function page() {
  $osago = 0; $kasko = 0; $home = 0; $life = 0; $travel = 0; $health = 0; $other = 0;
  $commission = 0.0; $lines = 0; $cells = 0; $running = 0.0; $badges = 0; ?>

<table class="agent">
<?php for ($n = 1; $n <= 4000; $n++) {
  $k = ($n * 17 + intdiv($n, 7)) % 14;
  if ($k == 0) $code = 'OSAGO'; else if ($k == 1) $code = 'KASKO'; else if ($k == 2) $code = 'KASKO-LITE';
  else if ($k == 3) $code = 'HOME'; else if ($k == 4) $code = 'HOME-PLUS'; else if ($k == 5) $code = 'LIFE';
  else if ($k == 6) $code = 'LIFE-KIDS'; else if ($k == 7) $code = 'TRAVEL'; else if ($k == 8) $code = 'TRAVEL-YEAR';
  else if ($k == 9) $code = 'HEALTH'; else if ($k == 10) $code = 'DMS'; else if ($k == 11) $code = 'PET';
  else if ($k == 12) $code = 'osago'; else $code = 'MORTGAGE';
  $sum = 1000 + ($n * 7919) % 90000;
  $code = strtoupper($code);
  if ($code == 'OSAGO') { $rate = 0.05; $osago = $osago + 1; $title = 'Motor third party'; }
  else if ($code == 'KASKO' || $code == 'KASKO-LITE') {
    if ($code == 'KASKO') $rate = 0.1; else $rate = 0.08;
    $kasko = $kasko + 1; $title = 'Motor own damage';
  }
  else if (substr($code, 0, 4) == 'HOME') { $rate = 0.15; $home = $home + 1; $title = 'Property'; }
  else if ($code == 'LIFE' || $code == 'LIFE-KIDS' || $code == 'MORTGAGE') {
    $rate = 0.2; $life = $life + 1;
    if ($code == 'MORTGAGE') $title = 'Mortgage life'; else $title = 'Life';
  }
  else if (strpos($code, 'TRAVEL') === 0) { $rate = 0.25; $travel = $travel + 1; $title = 'Travel'; }
  else if ($code == 'HEALTH' || $code == 'DMS') { $rate = 0.12; $health = $health + 1; $title = 'Health'; }
  else { $rate = 0.3; $other = $other + 1; $title = 'Other'; }
  $digits = 0; $m = $sum;
  do {
    $digits = $digits + 1;
    $m = intdiv($m, 10);
  } while ($m != 0);
  $stars = ''; $m = $sum;
  do {
    if ($m >= 20000) $stars = $stars . '*';
    $m = $m - 20000;
  } while (!($m < 20000));
  $commission = $commission + $sum * $rate;
  $lines = $lines + 1;
  if ($n % 8 == 0) {
    echo '<tr>';
    ag_cell(strval($n), $cells);
    ag_cell($code, $cells);
    ag_cell($title, $cells);
    ag_cell(strval($sum) . ' (' . strval($digits) . ')', $cells);
    ag_badge($stars, $badges);
    ag_total($sum, $rate, $running);
    echo "</tr>\r\n";
  }
} ?>

</table>
<p><?= $lines ?> policies: OSAGO <?= $osago ?>, KASKO <?= $kasko ?>, home <?= $home ?>, life <?= $life ?>, travel <?= $travel ?>, health <?= $health ?>, other <?= $other ?></p>
<p>commission <?= fixed('%.2f', $commission) ?>, <?= $cells ?> cells, <?= $badges ?> badges, running <?= fixed('%.2f', $running) ?></p>
<?php
}
