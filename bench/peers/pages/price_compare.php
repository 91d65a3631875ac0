<?php
require_once __DIR__ . '/conversions.php';
function page() {
  $n = 600;
  $insurer = array_fill(0, $n, ''); $product = array_fill(0, $n, ''); $price = array_fill(0, $n, 0.0); $rating = array_fill(0, $n, 0);
  $deductible = array_fill(0, $n, 0);
  $names = ['Rosgard', 'Alfa Shield', 'Volga Mutual', 'Sever', 'Ural Cover', 'Baltic Re', 'Orion', 'Kama', 'Neva Life', 'Taiga',
            'Don Insure', 'Zenit'];
  $moves = 0; $shown = 0; ?>

<?php for ($car = 1; $car <= 10; $car++) {
  for ($i = 0; $i <= $n - 1; $i++) {
    $insurer[$i] = $names[($i * 7 + $car) % 12];
    $product[$i] = 'Casco ' . substr('BasicPlus Max  ', ($i % 3) * 5, 5);
    $price[$i] = 18000.0 + (($i * 7919 + $car * 104729) % 2500) * 9.5;
    $rating[$i] = 1 + ($i * 13 + $car) % 5;
    $deductible[$i] = (($i + $car) % 4) * 5000;
  }
  $gap = intdiv($n, 2);
  while ($gap > 0) {
    for ($i = $gap; $i <= $n - 1; $i++) {
      $tInsurer = $insurer[$i]; $tProduct = $product[$i]; $tPrice = $price[$i]; $tRating = $rating[$i]; $tDed = $deductible[$i];
      $j = $i;
      while ($j >= $gap) {
        $k = $j - $gap;
        if ($price[$k] > $tPrice) $before = true;
        else if ($price[$k] < $tPrice) $before = false;
        else if ($rating[$k] < $tRating) $before = true;
        else if ($rating[$k] > $tRating) $before = false;
        else $before = strcmp($insurer[$k], $tInsurer) > 0;
        if (!$before) break;
        $insurer[$j] = $insurer[$k]; $product[$j] = $product[$k]; $price[$j] = $price[$k]; $rating[$j] = $rating[$k];
        $deductible[$j] = $deductible[$k];
        $moves = $moves + 1;
        $j = $k;
      }
      $insurer[$j] = $tInsurer; $product[$j] = $tProduct; $price[$j] = $tPrice; $rating[$j] = $tRating; $deductible[$j] = $tDed;
    }
    $gap = intdiv($gap, 2);
  }
  $seen = ';'; ?>

<table class="offers"><caption>Car <?= $car ?>: <?= $n ?> offers from <?= fixed('%.2f', $price[0]) ?> to <?= fixed('%.2f', $price[$n - 1]) ?></caption>
<?php for ($i = 0; $i <= 39; $i++) {
    if (strpos($seen, ';' . $insurer[$i] . ';') === false) { $cls = 'best'; $seen = $seen . $insurer[$i] . ';'; } else $cls = 'other';
    $stars = '';
    for ($s = 1; $s <= $rating[$i]; $s++) $stars = $stars . '*';
    $shown = $shown + 1; ?>

<tr class="<?= $cls ?>"><td><?= $i + 1 ?></td><td><?= $insurer[$i] ?></td><td><?= $product[$i] ?></td><td><?= fixed('%.2f', $price[$i]) ?></td><td><?= $stars ?></td><td><?= $deductible[$i] ?></td></tr>
<?php } ?>

</table>
<?php } ?>

<p><?= $shown ?> shown, <?= $moves ?> moves</p>
<?php
}
