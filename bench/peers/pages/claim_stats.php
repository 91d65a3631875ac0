<?php
require_once __DIR__ . '/conversions.php';
function page() {
  $amounts = []; $bins = []; ?>

<table class="stats"><tr><th>Branch</th><th>Mean</th><th>Std dev</th><th>Geo mean</th><th>Median dev</th><th>Max</th></tr>
<?php for ($branch = 1; $branch <= 60; $branch++) {
  $n = 200 + $branch % 7 * 25;
  $seed = $branch * 7;
  for ($i = 0; $i <= $n - 1; $i++) {
    $seed = ($seed * 1103 + 12345) % 65536;
    $x = $seed / 65536.0;
    $amounts[$i] = 500.0 * exp(3.0 * $x) + 40.0 * sin($i * 0.7) * cos($branch * 0.3);
  }
  $sum = 0.0; $logs = 0.0; $big = $amounts[0];
  for ($i = 0; $i <= $n - 1; $i++) {
    $sum = $sum + $amounts[$i];
    $logs = $logs + log($amounts[$i]);
    if ($amounts[$i] > $big) $big = $amounts[$i];
  }
  $mean = $sum / $n;
  $squares = 0.0; $devs = 0.0;
  for ($i = 0; $i <= $n - 1; $i++) {
    $d = $amounts[$i] - $mean;
    $squares = $squares + $d * $d;
    $devs = $devs + abs($amounts[$i] - $mean);
  }
  $sd = sqrt($squares / ($n - 1));
  $geo = exp($logs / $n);
  for ($i = 0; $i <= 11; $i++) $bins[$i] = 0;
  for ($i = 0; $i <= $n - 1; $i++) {
    $b = (int)(log($amounts[$i] / 250.0) / log(2.0) * 2.0);
    if ($b < 0) $b = 0;
    if ($b > 11) $b = 11;
    $bins[$b] = $bins[$b] + 1;
  }
  if ($branch % 2 == 0) $cls = 'even'; else $cls = 'odd'; ?>

<tr class="<?= $cls ?>"><td><?= $branch ?></td><td><?= fixed('%.2f', $mean) ?></td><td><?= fixed('%.2f', $sd) ?></td><td><?= fixed('%.2f', $geo) ?></td><td><?= fixed('%.2f', $devs / $n) ?></td><td><?= fixed('%.1f', $big) ?></td></tr>
<tr><td colspan="6"><?php for ($i = 0; $i <= 11; $i++) { echo '<span style="height:', rnd($bins[$i] * 100.0 / $n), 'px"></span>'; } ?></td></tr><?php
} ?>

</table>
<p>Interest over ten years at 7.5%: <?= fixed('%.4f', pow(1.075, 10.0)) ?>, pi <?= fixed('%.6f', M_PI) ?>, tan <?= fixed('%.4f', tan(0.5)) ?></p>
<?php
}
