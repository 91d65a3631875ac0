<?php
function page() {
  $text = '';
  for ($i = 1; $i <= 120; $i++)
    $text = $text . 'Policy No. ' . strval(1000 + $i * 37) . ' covers the Holder against fire, theft and water damage! ' .
            'Claims over ' . strval($i * 250) . ' RUB need an expert\'s report. Is the house insured? ';
  $alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'; $vowels = 'AEIOUaeiou'; $digitChars = '0123456789';
  $freq = array_fill(0, 26, 0);
  $letters = 0; $upper = 0; $digits = 0; $blanks = 0; $words = 0; $sentences = 0; $vowelCount = 0;
  for ($pass = 1; $pass <= 8; $pass++) {
    $inWord = false;
    $n = strlen($text);
    for ($i = 0; $i < $n; $i++) {
      $c = $text[$i];
      if ($c >= 'a' && $c <= 'z' || $c >= 'A' && $c <= 'Z') {
        $letters = $letters + 1;
        if ($c <= 'Z') $upper = $upper + 1;
        $k = ord(strtoupper($c)) - ord('A');
        $freq[$k] = $freq[$k] + 1;
        if (strpos($vowels, $c) !== false) $vowelCount = $vowelCount + 1;
        if (!$inWord) { $words = $words + 1; $inWord = true; }
      } else {
        if (strpos($digitChars, $c) !== false) $digits = $digits + 1;
        else if ($c === ' ') $blanks = $blanks + 1;
        else if ($c === '.' || $c === '!' || $c === '?') $sentences = $sentences + 1;
        if ($c !== "'") $inWord = false;
      }
    }
  }
  $top = 0;
  for ($k = 1; $k <= 25; $k++) if ($freq[$k] > $freq[$top]) $top = $k; ?>
<p><?= strlen($text) ?> characters: <?= $letters ?> letters (<?= $upper ?> capitals, <?= $vowelCount ?> vowels), <?= $digits ?> digits, <?= $blanks ?> blanks</p>
<p><?= $words ?> words in <?= $sentences ?> sentences; most frequent letter <?= $alphabet[$top] ?> (<?= $freq[$top] ?>)</p>
<table class="letters"><tr>
<?php for ($k = 0; $k <= 25; $k++) { ?><td><?= $alphabet[$k] ?>: <?= $freq[$k] ?></td><?php } ?>
</tr></table>
<?php
}
