<?php
require_once __DIR__ . '/conversions.php';
function page() {
  $names = ['Travel, Europe', 'Travel, World', 'Car, third party', 'Car, full cover', 'Flat', 'House and garden',
    'Accident', 'Health, basic', 'Health, family', 'Pet', 'Mortgage', 'Sports'];
  $base = [1250.0, 2380.5, 5400.0, 38250.75, 3120.0, 11870.25, 990.0, 17300.0, 46150.5, 2740.0, 152300.0, 1480.4];
  $blanks = '                                        ';
  $dots = '........................................';
  $sum = 0.0; $lines = 0; ?>

<pre>
<?php for ($region = 1; $region <= 150; $region++) {
  $factor = 0.85 + ($region % 9) * 0.05;
  $title = 'Region ' . $region;
  echo substr($blanks, 0, intdiv(48 - strlen($title), 2)), $title;
  echo "\n";
  for ($i = 0; $i <= 11; $i++) {
    $price = $base[$i] * $factor;
    if ($region % 4 == 0) $price = $price * 1.18;
    $rub = (int)$price;
    $kop = rnd(($price - floor($price)) * 100.0);
    if ($kop == 100) { $rub = $rub + 1; $kop = 0; }
    $name = $names[$i];
    if (strlen($name) > 20) $name = substr($name, 0, 19) . '~';
    $line = $name . ' ' . substr($dots, 0, 22 - strlen($name));
    $amount = number($price, 2);
    $line = $line . substr($blanks, 0, 14 - strlen($amount)) . $amount;
    $num = strval($rub);
    while (strlen($num) < 7) $num = ' ' . $num;
    if ($kop < 10) $line = $line . $num . ' rub 0' . $kop . ' kop';
    else $line = $line . $num . ' rub ' . $kop . ' kop';
    echo $line;
    echo "\n";
    $sum = $sum + floor($price);
    $lines = $lines + 1;
  }
  echo "\n";
} ?>

</pre>
<p><?= $lines ?> lines, <?= number($sum, 0) ?> in whole roubles</p>
<?php
}
