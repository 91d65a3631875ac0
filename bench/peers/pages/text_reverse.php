<?php
function page() {
  $alphabet = 'abcdefghijklmnopqrstuvwxyz';
  $phrases = ['Was it a car or a cat I saw', 'Policy number seven hundred', 'A man a plan a canal Panama',
    'Never odd or even', 'Claims are settled within ten days', 'Step on no pets'];
  $palindromes = 0; $changed = 0; ?>

<ul class="texts">
<?php for ($round = 1; $round <= 2500; $round++) {
  $text = $phrases[$round % 6] . ' ' . $round;
  $back = '';
  for ($i = strlen($text); $i >= 1; $i--) $back = $back . substr($text, $i - 1, 1);
  $words = ''; $word = '';
  for ($i = 1; $i <= strlen($text); $i++) {
    $ch = substr($text, $i - 1, 1);
    if ($ch === ' ') { $words = $words . $word . ' '; $word = ''; }
    else $word = $ch . $word;
  }
  $words = $words . $word;
  $letters = '';
  for ($i = 1; $i <= strlen($phrases[$round % 6]); $i++) {
    $ch = strtolower(substr($phrases[$round % 6], $i - 1, 1));
    if (strpos($alphabet, $ch) !== false) $letters = $letters . $ch;
  }
  $same = true; $i = 1; $j = strlen($letters);
  while ($same && $i < $j) {
    if (substr($letters, $i - 1, 1) !== substr($letters, $j - 1, 1)) $same = false;
    $i = $i + 1; $j = $j - 1;
  }
  if ($same) $palindromes = $palindromes + 1;
  $shift = $round % 25 + 1; $coded = '';
  for ($i = 1; $i <= strlen($text); $i++) {
    $ch = substr($text, $i - 1, 1);
    $p = strpos($alphabet, strtolower($ch));
    if ($p === false) $coded = $coded . $ch;
    else {
      $c = substr($alphabet, ($p + $shift) % 26, 1);
      if ($ch !== strtolower($ch)) $c = strtoupper($c);
      $coded = $coded . $c;
      $changed = $changed + 1;
    }
  }
  if ($round % 25 == 0) { ?>

<li><?= $text ?> | <?= $back ?> | <?= $words ?> | <?= $coded ?><?php if ($same) echo ' (palindrome)' ?></li><?php
  }
} ?>

</ul>
<p><?= $palindromes ?> palindromes, <?= $changed ?> letters shifted</p>
<?php
}
