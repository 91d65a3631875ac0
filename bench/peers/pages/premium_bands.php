<?php
function fixed2($x) { return number_format($x, 2, ',', ''); }
function page() {
  $rates = [];
  for ($b = 0; $b <= 5; $b++)
    for ($p = 0; $p <= 3; $p++)
      $rates[$b][$p] = 1.2 + $b * 0.45 + $p * 0.3 + ($b * $p % 3) * 0.05;
  $regionNames = ['capital', 'north', 'south', 'east', 'west', 'ural', 'far east'];
  $regionTotals = array_fill(0, 7, 0.0); $regionCounts = array_fill(0, 7, 0);
  $young = 0; $grand = 0.0;
  for ($q = 1; $q <= 60000; $q++) {
    $age = 18 + ($q * 7) % 63;
    $region = $regionNames[($q * 3) % 7];
    switch ($q % 4) {
      case 0: $product = 'life'; break;
      case 1: $product = 'accident'; break;
      case 2: $product = 'travel'; break;
      default: $product = 'health';
    }
    $sum = 100000 + ($q % 20) * 25000;
    if ($age < 25) { $band = 0; $young = $young + 1; }
    else if ($age < 35) $band = 1;
    else if ($age < 45) $band = 2;
    else if ($age < 55) $band = 3;
    else if ($age < 65) $band = 4;
    else $band = 5;
    switch ($product) {
      case 'life': $col = 0; break;
      case 'accident': $col = 1; break;
      case 'travel': $col = 2; break;
      default: $col = 3;
    }
    switch ($region) {
      case 'capital': $factor = 1.35; $r = 0; break;
      case 'north': $factor = 1.15; $r = 1; break;
      case 'south': $factor = 0.95; $r = 2; break;
      case 'east': $factor = 1.0; $r = 3; break;
      case 'west': $factor = 1.05; $r = 4; break;
      case 'ural': $factor = 1.1; $r = 5; break;
      default: $factor = 1.25; $r = 6;
    }
    $premium = $sum / 1000 * $rates[$band][$col] * $factor;
    if ($product === 'life' && $age >= 55) $premium = $premium * 1.2;
    if ($product === 'travel' && $region === 'far east') $premium = $premium + 150;
    if ($premium > 2000) $premium = $premium * 0.97;
    $premium = intval($premium * 100 + 0.5) / 100;
    $regionTotals[$r] = $regionTotals[$r] + $premium;
    $regionCounts[$r] = $regionCounts[$r] + 1;
    $grand = $grand + $premium;
  } ?>
<table class="regions">
<?php for ($r = 0; $r <= 6; $r++) { ?>
<tr><td><?= strtoupper($regionNames[$r]) ?></td><td><?= $regionCounts[$r] ?></td><td class="num"><?= fixed2($regionTotals[$r]) ?></td><td class="num"><?= fixed2($regionTotals[$r] / $regionCounts[$r]) ?></td></tr>
<?php } ?>
</table>
<p><?= $young ?> young drivers, <?= fixed2($grand) ?> in all</p>
<?php
}
