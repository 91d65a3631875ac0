<?php
function row($age, $sum, &$total) {
  $net = $age * 12 + intdiv($sum, 1000);
  if ($age > 60) $net = $net + intdiv($net, 4);
  $total = $total + $net;
}
