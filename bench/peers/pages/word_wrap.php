<?php
function page() {
  $text = '';
  for ($i = 1; $i <= 400; $i++) $text = $text . 'word' . strval($i % 13) . ' insurance policy holder ';
  $lines = 0; $longest = 0; $out = '';
  for ($k = 1; $k <= 10; $k++) {
    $rest = $text . 'end'; $line = '';
    while (strpos($rest, ' ') !== false) {
      $p = strpos($rest, ' ');
      $w = substr($rest, 0, $p);
      $rest = substr($rest, $p + 1);
      if (strlen($line) + strlen($w) + 1 > 60) {
        $out = sprintf('%3d: %s', $lines, strtoupper($line));
        if (strlen($out) > $longest) $longest = strlen($out);
        $lines = $lines + 1;
        $line = $w;
      } else if ($line === '') $line = $w;
      else $line = $line . ' ' . $w;
    }
  }
  echo $lines, ' ', $longest, ' ', $out;
}
