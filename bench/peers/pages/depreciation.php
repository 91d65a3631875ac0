<?php
require_once __DIR__ . '/conversions.php';
function frac($x) { return $x - (int)$x; }
function page() {
  $totalKop = 0; $carried = 0; $rows = 0; $oddKop = 0; ?>

<table class="instalments">
<?php for ($item = 1; $item <= 1500; $item++) {
  $value = 2500.0 + $item * 31.745;
  $rate = 0.08 + ($item % 9) * 0.0125;
  $years = 3 + $item % 6;
  $parts = 2 + $item % 11;
  echo '<tr><th colspan="4">Item ', $item, ': ', (int)$value, ' RUB ', rnd(frac($value) * 100.0), ' kop.</th></tr>';
  $book = $value;
  for ($y = 1; $y <= $years; $y++) {
    $loss = $book * $rate;
    $lossKop = rnd($loss * 100.0);
    $book = $book - $lossKop / 100.0;
    $premium = $book * 0.0175 + 150.0;
    $premKop = rnd($premium * 100.0);
    $share = intdiv($premKop, $parts);
    $rest = $premKop - $share * $parts;
    if ($rest > 0) $oddKop = $oddKop + 1;
    $whole = (int)$book;
    $kop = rnd(frac($book) * 100.0);
    if ($kop == 100) { $whole = $whole + 1; $kop = 0; }
    $last = $share + $rest;
    $totalKop = $totalKop + $premKop;
    $carried = $carried + $rest;
    $rows = $rows + 1;
    if ($item % 5 == 0)
      echo '<tr><td>', $y, '</td><td>', $whole, ',', substr(strval(100 + $kop), 1, 2), '</td><td>', $parts, ' x ', intdiv($share, 100), ',',
           substr(strval(100 + $share % 100), 1, 2), '</td><td>', intdiv($last, 100), ',', substr(strval(100 + $last % 100), 1, 2), '</td></tr>';
  }
} ?>

</table>
<p><?= $rows ?> years, premiums <?= intdiv($totalKop, 100) ?>,<?= substr(strval(100 + $totalKop % 100), 1, 2) ?> RUB, <?= $carried ?> kopecks carried, <?= $oddKop ?> uneven</p>
<?php
}
