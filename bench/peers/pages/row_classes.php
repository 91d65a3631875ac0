<?php
function page() {
  for ($i = 1; $i <= 20000; $i++) {
    if ($i % 2 == 0) $cls = 'even'; else $cls = 'odd';
    echo '<tr class="', $cls, '"><td>', $i, '</td><td>', sprintf('%.2f', $i * 1.5), '</td></tr>';
  }
}
