<?php
function page() {
  $products = ['Term life', 'Whole life', 'Accident', 'Critical illness', 'Disability', 'Funeral'];
  $high = 0; $cells = 0; $rates = [];
  for ($pr = 0; $pr <= 5; $pr++) {
    for ($a = 0; $a <= 62; $a++)
      for ($t = 0; $t <= 11; $t++)
        $rates[$a][$t] = 0.8 + ($a + 18) * ($a + 18) * 0.0011 + ($t + 1) * 0.045 + $pr * 0.13 + 0.0000137; ?>
<h2><?= $products[$pr] ?></h2>
<table class="rates">
<tr><th>Age</th><?php for ($t = 1; $t <= 12; $t++) { ?><th><?= $t ?> y.</th><?php } ?></tr>
<?php for ($a = 0; $a <= 62; $a++) {
    $rowClass = $a % 2 == 0 ? 'even' : 'odd';
    if (($a + 18) % 10 == 0) $rowClass = $rowClass . ' decade'; ?>
<tr class="<?= $rowClass ?>"><th><?= $a + 18 ?></th><?php
    for ($t = 0; $t <= 11; $t++) {
      $rate = $rates[$a][$t];
      if ($rate > 5.0) { $cellClass = 'high'; $high = $high + 1; }
      else if ($rate > 2.5) $cellClass = 'mid';
      else $cellClass = 'low';
      $cells = $cells + 1; ?><td class="<?= $cellClass ?>"><?= str_replace('.', ',', sprintf('%.3f', $rate)) ?></td><?php
    } ?></tr>
<?php } ?>
</table>
<?php } ?>
<p><?= $cells ?> rates, <?= $high ?> high</p>
<?php
}
