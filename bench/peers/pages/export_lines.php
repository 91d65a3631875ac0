<?php
function page() {
  $s = ''; $line = ''; $rows = 0; $longest = 0;
  for ($i = 1; $i <= 30000; $i++) {
    $line = $line . strval($i) . ';' . strval($i * 13 % 1000) . ';P-' . strval(100000 + $i);
    if ($i % 5 == 0) {
      $s = $s . $line . '|';
      if (strlen($line) > $longest) $longest = strlen($line);
      $rows = $rows + 1;
      $line = '';
    } else $line = $line . ';';
  }
  $count = 0;
  for ($i = 1; $i <= intdiv(strlen($s), 1000); $i++)
    if (substr($s, $i * 1000 - 1, 1) === '|') $count = $count + 1;
  echo $rows, ' ', $longest, ' ', strlen($s), ' ', $count;
}
