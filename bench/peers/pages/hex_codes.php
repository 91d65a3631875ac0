<?php
function page() {
  $digits = '0123456789ABCDEF';
  $checks = 0; $bits = 0; $bad = 0; ?>

<table class="codes">
<?php for ($i = 1; $i <= 8000; $i++) {
  $code = ($i * 40503) % 65536 + $i * 3;
  $hex = sprintf('%06X', $code);
  $bin = '';
  $n = $code;
  do {
    if ($n % 2 == 1) $bin = '1' . $bin; else $bin = '0' . $bin;
    $n = intdiv($n, 2);
  } while ($n != 0);
  while (strlen($bin) < 20) $bin = '0' . $bin;
  $back = 0;
  for ($k = 1; $k <= strlen($hex); $k++)
    $back = $back * 16 + strpos($digits, substr($hex, $k - 1, 1));
  if ($back != $code) $bad = $bad + 1;
  $ones = 0;
  for ($k = 1; $k <= strlen($bin); $k++)
    if (substr($bin, $k - 1, 1) === '1') $ones = $ones + 1;
  $bits = $bits + $ones;
  $sum = 0;
  for ($k = 1; $k <= strlen($hex); $k++) $sum = $sum + strpos($digits, substr($hex, $k - 1, 1)) + 1;
  $check = substr($digits, $sum % 16, 1);
  $checks = $checks + $sum % 16;
  if ($i % 40 == 0) { ?>

<tr><td><?= $code ?></td><td><?= $hex ?>-<?= $check ?></td><td><?= $bin ?></td><td><?= $ones ?></td><td><?= strtolower(sprintf('%03X', $code & 4095)) ?></td></tr><?php
  }
} ?>

</table>
<p><?= $bits ?> ones, check sum <?= $checks ?>, <?= $bad ?> read back wrong</p>
<?php
}
