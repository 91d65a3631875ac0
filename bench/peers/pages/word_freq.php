<?php
function page() {
  $samples = [
    'The car was parked near the house when the tree fell on it.',
    'Water came through the ceiling of the flat, the kitchen and the hall were damaged.',
    'A bag with documents, a phone and a camera was stolen at the station.',
    'The holder slipped on ice near the house and broke an arm; the hospital stay was 5 days.',
    'Hail damaged the roof of the car and the windows of the house.',
    'The phone was dropped into water at the beach, the camera was damaged too.',
    'Fire in the kitchen: the walls, the ceiling and the furniture of the flat.',
    'The tree in the garden fell on the roof during the storm.'];
  $letters = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';
  $words = []; $counts = [];
  $found = 0; $total = 0;
  for ($c = 1; $c <= 700; $c++) {
    $text = $samples[$c % 8] . ' ' . $samples[($c * 3) % 8];
    $word = '';
    for ($i = 1; $i <= strlen($text) + 1; $i++) {
      $ch = substr($text, $i - 1, 1);
      if ($ch !== '' && strpos($letters, $ch) !== false) $word = $word . $ch;
      else if ($word !== '') {
        $word = strtolower($word);
        $total = $total + 1;
        $k = 0; $at = -1;
        while ($at < 0 && $k < $found) {
          if ($words[$k] === $word) $at = $k;
          $k = $k + 1;
        }
        if ($at >= 0) $k = $at;
        else {
          $found = $found + 1;
          $words[$k] = $word; $counts[$k] = 0;
        }
        $counts[$k] = $counts[$k] + 1;
        $word = '';
      }
    }
  }
  for ($i = 0; $i <= $found - 2; $i++) {
    $best = $i;
    for ($j = $i + 1; $j <= $found - 1; $j++)
      if ($counts[$j] > $counts[$best] || ($counts[$j] == $counts[$best] && strcmp($words[$j], $words[$best]) < 0)) $best = $j;
    if ($best != $i) {
      $t = $words[$i]; $words[$i] = $words[$best]; $words[$best] = $t;
      $n = $counts[$i]; $counts[$i] = $counts[$best]; $counts[$best] = $n;
    }
  } ?>

<table class="words">
<?php for ($i = 0; $i <= $found - 1; $i++) { ?>

<tr><td><?= $i + 1 ?></td><td><?= $words[$i] ?></td><td><?= $counts[$i] ?></td><td><?= str_replace('.', ',', sprintf('%.1f', $counts[$i] * 100.0 / $total)) ?>%</td></tr><?php } ?>

</table>
<p><?= $found ?> words, <?= $total ?> in all</p>
<?php
}
