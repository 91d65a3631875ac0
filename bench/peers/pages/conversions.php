<?php
// What the page engine's built-ins give, for the PHP twins of the pages
// that use them: rounding, numbers as the page's locale writes them, case
// changes of cp1251 text.

// Nearest integer, ties to the even one, without PHP's pre-rounding.
function rnd($x) {
  $f = floor($x); $d = $x - $f;
  if ($d > 0.5 || ($d == 0.5 && fmod($f, 2.0) != 0.0)) $f = $f + 1.0;
  return (int)$f;
}

// sprintf's number with the decimal comma.
function fixed($format, $x) { return str_replace('.', ',', sprintf($format, $x)); }

// A number with groups of three digits, as the page's locale writes it:
// rounded from the exact binary value, halves away from zero.
function number($x, $digits) {
  $exact = sprintf('%.50f', $x);
  $point = strpos($exact, '.');
  $s = substr($exact, 0, $point) . substr($exact, $point + 1, $digits);
  if ($exact[$point + 1 + $digits] >= '5') {
    $i = strlen($s) - 1;
    while ($i >= 0 && $s[$i] === '9') { $s[$i] = '0'; $i--; }
    if ($i < 0) $s = '1' . $s; else $s[$i] = chr(ord($s[$i]) + 1);
  }
  $whole = substr($s, 0, strlen($s) - $digits);
  $out = '';
  while (strlen($whole) > 3) { $out = "\xA0" . substr($whole, -3) . $out; $whole = substr($whole, 0, -3); }
  return $whole . $out . ($digits > 0 ? ',' . substr($s, -$digits) : '');
}

// Case changes by the cp1251 rules: Cyrillic letters and the ASCII ones.
function cp1251_case() {
  static $lower = null, $upper = null;
  if ($lower === null) {
    $lower = 'abcdefghijklmnopqrstuvwxyz' . "\xB8"; $upper = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ' . "\xA8";
    for ($c = 0xE0; $c <= 0xFF; $c++) { $lower .= chr($c); $upper .= chr($c - 32); }
  }
  return [$lower, $upper];
}
function ansi_upper($s) { [$l, $u] = cp1251_case(); return strtr($s, $l, $u); }
function ansi_lower($s) { [$l, $u] = cp1251_case(); return strtr($s, $u, $l); }
