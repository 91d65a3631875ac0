<?php
require_once __DIR__ . '/conversions.php';
function page() {
  $regions = ['Moscow', 'St Petersburg', 'Kazan', 'Samara', 'Omsk', 'Tver', 'Perm', 'Other'];
  $months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  $counts = array_fill(0, 12, array_fill(0, 8, 0)); $sums = array_fill(0, 12, array_fill(0, 8, 0.0));
  $rowSum = array_fill(0, 12, 0.0); $colSum = array_fill(0, 8, 0.0); $colCount = array_fill(0, 8, 0);
  $grand = 0.0; $policies = 0;
  for ($year = 1; $year <= 6; $year++)
    for ($i = 1; $i <= 6000; $i++) {
      $m = ($i * 7 + $year) % 12;
      $r = ($i * 5 + intdiv($i, 12) + $year) % 8;
      $premium = 1500.0 + (($i * 37) % 400) * 12.37 + $year * 3.11;
      if ($r == 0) $premium = $premium * 1.25;
      else if ($r == 1) $premium = $premium * 1.15;
      $counts[$m][$r] = $counts[$m][$r] + 1;
      $sums[$m][$r] = $sums[$m][$r] + $premium;
      $policies = $policies + 1;
    }
  for ($m = 0; $m <= 11; $m++)
    for ($r = 0; $r <= 7; $r++) {
      $rowSum[$m] = $rowSum[$m] + $sums[$m][$r];
      $colSum[$r] = $colSum[$r] + $sums[$m][$r];
      $colCount[$r] = $colCount[$r] + $counts[$m][$r];
      $grand = $grand + $sums[$m][$r];
    }
  $bestMonth = 0;
  for ($m = 1; $m <= 11; $m++) if ($rowSum[$m] > $rowSum[$bestMonth]) $bestMonth = $m; ?>

<table class="pivot">
<tr><th>Month</th><?php for ($r = 0; $r <= 7; $r++) { ?><th><?= $regions[$r] ?></th><?php } ?><th>Total</th><th>Share</th></tr>
<?php for ($pass = 1; $pass <= 40; $pass++)
  for ($m = 0; $m <= 11; $m++) {
    if ($m % 2 == 0) $cls = 'even'; else $cls = 'odd';
    if ($m == $bestMonth) $cls = $cls . ' best';
    echo '<tr class="', $cls, '"><td>', $months[$m], '</td>';
    for ($r = 0; $r <= 7; $r++) {
      $avg = 0.0;
      if ($counts[$m][$r] > 0) $avg = $sums[$m][$r] / $counts[$m][$r];
      echo '<td title="', $counts[$m][$r], ' policies, ', fixed('%.2f', $avg), ' each">', fixed('%.2f', $sums[$m][$r]), '</td>';
    }
    echo '<td>', fixed('%.2f', $rowSum[$m]), '</td><td>', fixed('%.1f', $rowSum[$m] * 100.0 / $grand), "%</td></tr>\r\n";
  } ?>

<tr><th>Total</th><?php for ($r = 0; $r <= 7; $r++) { ?><th><?= fixed('%.2f', $colSum[$r]) ?> (<?= $colCount[$r] ?>)</th><?php } ?><th><?= fixed('%.2f', $grand) ?></th><th>100%</th></tr>
</table>
<p><?= $policies ?> policies, best month <?= $months[$bestMonth] ?></p>
<?php
}
