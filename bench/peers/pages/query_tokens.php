<?php
function page() {
  $query = '';
  for ($i = 1; $i <= 3000; $i++) $query = $query . 'field' . strval($i % 37) . '=value+' . strval($i * 7) . '&';
  $pairs = 0; $named = 0; $total = 0; $last = '';
  for ($k = 1; $k <= 5; $k++) {
    $rest = $query . 'end=1';
    while (strpos($rest, '&') !== false) {
      $p = strpos($rest, '&');
      $pair = substr($rest, 0, $p);
      $rest = substr($rest, $p + 1);
      $eq = strpos($pair, '=');
      $name = substr($pair, 0, $eq);
      $value = substr($pair, $eq + 1);
      if ($name === 'field5') $named = $named + 1;
      $total = $total + strlen($value);
      $last = $name;
      $pairs = $pairs + 1;
    }
    $tail = $rest;
    while (strpos($tail, '=') !== false) $tail = substr($tail, strpos($tail, '=') + 1);
  }
  echo $pairs, ' ', $named, ' ', $total, ' ', $last, ' ', $tail;
}
