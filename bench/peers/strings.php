<?php
// The string benchmarks in PHP: php8.2 strings.php WORK prints the seconds
// its own work took (start-up and building the text excluded). Case folding
// is cp1251's, by strtr tables, as the page engine folds.
$lo = 'abcdefghijklmnopqrstuvwxyz';
$up = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
for ($c = 0xE0; $c <= 0xFF; $c++) { $lo .= chr($c); $up .= chr($c - 32); }
$lo .= "\xB8"; $up .= "\xA8";  // yo
$text = str_repeat("Policy premium ab AB \xE0\xE1\xE2 ", 1048576 / 24);

function ireplace_all($s, $pat, $rep, $lo, $up) {
  $fs = strtr($s, $lo, $up);
  $fp = strtr($pat, $lo, $up);
  $out = '';
  $at = 0;
  $n = strlen($fp);
  while (($p = strpos($fs, $fp, $at)) !== false) {
    $out .= substr($s, $at, $p - $at) . $rep;
    $at = $p + $n;
  }
  return $out . substr($s, $at);
}

function run($work, $text, $lo, $up) {
  switch ($work) {
    case 'replace':
      return strlen(str_replace('ab', 'xyz', $text));
    case 'ireplace':
      return strlen(ireplace_all($text, 'ab', 'xyz', $lo, $up));
    case 'upper':
      return strlen(strtr($text, $lo, $up));
    case 'page':
      $x = 0;
      for ($i = 1; $i <= 200000; $i++) {
        $s = 'policy ' . strval($i);
        $c = substr($s, 2, 4);
        $x += strpos($s, 'cy') + 1;
        $f = sprintf('%d:%s', $i, $c);
        $r = str_replace('o', '0', $f);
      }
      return $x;
  }
}
$t = hrtime(true);
run($argv[1], $text, $lo, $up);
printf("%.9f", (hrtime(true) - $t) / 1e9);
