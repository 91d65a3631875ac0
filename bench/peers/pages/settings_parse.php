<?php
function page() {
  $settings = 'Title = Quote form; Currency=RUB; Tax = 13 ;';
  for ($i = 1; $i <= 60; $i++) $settings = $settings . ' Key' . strval($i) . ' = ' . strval($i * 37) . ';';
  $settings = $settings . 'footer = (c) the office';
  $hits = 0; $total = 0; $missing = 0; $longest = '';
  for ($pass = 1; $pass <= 300; $pass++) {
    $names = []; $values = [];
    foreach (explode(';', $settings) as $item) {
      $eq = strpos($item, '=');
      if ($eq !== false) {
        $names[] = strtolower(trim(substr($item, 0, $eq), ' '));
        $values[] = trim(substr($item, $eq + 1), ' ');
      }
    }
    $count = count($names);
    for ($k = 1; $k <= 40; $k++) {
      $key = 'key' . strval(($k * $pass) % 70 + 1);
      $found = -1;
      for ($i = 0; $i < $count; $i++)
        if ($names[$i] === $key) {
          $found = $i;
          break;
        }
      if ($found < 0) $missing = $missing + 1;
      else {
        $hits = $hits + 1;
        $total = $total + intval($values[$found]);
      }
    }
    for ($i = 0; $i < $count; $i++)
      if (strlen($values[$i]) > strlen($longest)) $longest = $values[$i];
  }
  $title = ''; $currency = '';
  for ($i = 0; $i < $count; $i++) {
    if ($names[$i] === 'title') $title = $values[$i];
    if ($names[$i] === 'currency') $currency = $values[$i];
  } ?>
<h1><?= $title ?></h1>
<p><?= $count ?> settings, <?= $hits ?> found, <?= $missing ?> missing, total <?= $total ?> <?= $currency ?>, longest "<?= $longest ?>"</p>
<?php
}
