<?php
function str_to_int_def($s, $def) { return preg_match('/^[+-]?[0-9]+$/', $s) && abs((float)$s) < 2147483648 ? (int)$s : $def; }
function page() {
  $settings = '';
  for ($k = 1; $k <= 60; $k++)
    $settings = $settings . 'rate_' . strval($k * 7) . '=' . strval(100 + $k * 3) . "\r\n" .
                'label_' . strval($k * 7) . '=Cover ' . strval($k) . "\r\n";
  $keys = array_fill(0, 200, ''); $vals = array_fill(0, 200, '');
  $pairs = 0; $rest = $settings;
  while (strpos($rest, "\r\n") !== false) {
    $line = substr($rest, 0, strpos($rest, "\r\n"));
    $rest = substr($rest, strpos($rest, "\r\n") + 2);
    $eq = strpos($line, '=');
    $keys[$pairs] = substr($line, 0, $eq);
    $vals[$pairs] = substr($line, $eq + 1);
    $pairs = $pairs + 1;
  }
  $hits = 0; $misses = 0; $sum = 0; $labels = 0; ?>

<table class="quotes">
<?php for ($q = 1; $q <= 3000; $q++) {
  $code = ($q * 37) % 450;
  $name = 'rate_' . strval($code) . '=';
  $p = strpos("\n" . $settings, "\n" . $name);
  if ($p !== false) {
    $value = substr($settings, $p + strlen($name), 12);
    $value = substr($value, 0, strpos($value, "\r"));
    $rate = str_to_int_def($value, 0);
    $hits = $hits + 1;
  } else {
    $rate = 100;
    $misses = $misses + 1;
  }
  $key = 'label_' . strval($code);
  $found = -1; $i = 0;
  while ($i < $pairs && $found < 0) {
    if ($keys[$i] == $key) $found = $i;
    $i = $i + 1;
  }
  if ($found >= 0) { $label = $vals[$found]; $labels = $labels + 1; } else $label = 'Standard cover';
  $premium = $rate * (10 + $q % 20);
  $sum = $sum + $premium;
  if ($q % 10 == 0) { ?>

<tr><td><?= $q ?></td><td><?= $label ?></td><td><?= $rate ?></td><td><?= $premium ?></td></tr>
<?php }
} ?>

</table>
<p><?= $pairs ?> settings, <?= $hits ?> found, <?= $misses ?> by default, <?= $labels ?> labels, <?= $sum ?> in all</p>
<?php
}
