<?php
require_once __DIR__ . '/conversions.php';
function page() {
  $ones = ['', 'один', 'два', 'три', 'четыре', 'п€ть', 'шесть', 'семь', 'восемь', 'дев€ть',
    'дес€ть', 'одиннадцать', 'двенадцать', 'тринадцать', 'четырнадцать', 'п€тнадцать', 'шестнадцать',
    'семнадцать', 'восемнадцать', 'дев€тнадцать'];
  $tens = ['', '', 'двадцать', 'тридцать', 'сорок', 'п€тьдес€т', 'шестьдес€т', 'семьдес€т', 'восемьдес€т', 'дев€носто'];
  $hundreds = ['', 'сто', 'двести', 'триста', 'четыреста', 'п€тьсот', 'шестьсот', 'семьсот', 'восемьсот', 'дев€тьсот'];
  $letters = 0; ?>

<table class="orders">
<?php for ($k = 1; $k <= 6000; $k++) {
  $n = ($k * 7919) % 990000 + $k;
  $kop = ($k * 37) % 100;
  $text = '';
  if ($n == 0) $text = 'ноль ';
  $th = intdiv($n, 1000);
  if ($th > 0) {
    $h = intdiv($th, 100); $t = $th % 100;
    if ($h > 0) $text = $text . $hundreds[$h] . ' ';
    if ($t >= 20) {
      $text = $text . $tens[intdiv($t, 10)] . ' ';
      $t = $t % 10;
    }
    if ($t == 1) $text = $text . 'одна ';
    else if ($t == 2) $text = $text . 'две ';
    else if ($t > 0) $text = $text . $ones[$t] . ' ';
    if ($t == 1) $text = $text . 'тыс€ча ';
    else if ($t >= 2 && $t <= 4) $text = $text . 'тыс€чи ';
    else $text = $text . 'тыс€ч ';
  }
  $r = $n % 1000;
  $h = intdiv($r, 100); $t = $r % 100;
  if ($h > 0) $text = $text . $hundreds[$h] . ' ';
  if ($t >= 20) {
    $text = $text . $tens[intdiv($t, 10)] . ' ';
    $t = $t % 10;
  }
  if ($t > 0) $text = $text . $ones[$t] . ' ';
  if ($t == 1) $text = $text . 'рубль';
  else if ($t >= 2 && $t <= 4) $text = $text . 'рубл€';
  else $text = $text . 'рублей';
  if ($kop < 10) $text = $text . ' 0' . $kop; else $text = $text . ' ' . $kop;
  $d = $kop % 10;
  if ($kop >= 11 && $kop <= 14) $text = $text . ' копеек';
  else if ($d == 1) $text = $text . ' копейка';
  else if ($d >= 2 && $d <= 4) $text = $text . ' копейки';
  else $text = $text . ' копеек';
  while (substr($text, -1) === ' ') $text = substr($text, 0, strlen($text) - 1);
  $text = ansi_upper(substr($text, 0, 1)) . substr($text, 1);
  $letters = $letters + strlen($text);
  if ($k % 20 == 0) { ?>

<tr><td><?= $n ?>,<?= $kop ?></td><td><?= $text ?></td></tr><?php
  }
} ?>

</table>
<p><?= $letters ?> letters</p>
<?php
}
