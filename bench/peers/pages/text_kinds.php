<?php
function page() {
  $s = '';
  for ($i = 1; $i <= 200000; $i++) {
    switch ($i % 5) {
      case 0: $kind = 'car'; break;
      case 1: $kind = 'house'; break;
      case 2: $kind = 'life'; break;
      case 3: $kind = 'travel'; break;
      default: $kind = 'other';
    }
    if ($kind === 'life') $s .= 'L'; else if ($kind === 'car') $s .= 'C'; else $s .= '.';
  }
  echo strlen($s);
}
