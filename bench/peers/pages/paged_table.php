<?php
function page() {
  $holder = []; $number = []; $premium = []; $state = [];
  for ($i = 0; $i <= 599; $i++) {
    $holder[$i] = 'Holder ' . (($i * 37) % 600);
    $number[$i] = 'P-' . (100000 + $i * 13);
    $premium[$i] = 1000 + ($i * 7919) % 50000;
    $state[$i] = $i % 5;
  }
  $perPage = 25; $pages = intdiv(600 + $perPage - 1, $perPage); $shown = 0; $total = 0;
  for ($pass = 1; $pass <= 6; $pass++)
  for ($page = 1; $page <= $pages; $page++) {
    $first = ($page - 1) * $perPage;
    $last = $first + $perPage - 1;
    if ($last > 599) $last = 599; ?>

<table class="list"><tr><th>No</th><th>Policy</th><th>Holder</th><th>Premium</th><th>State</th></tr>
<?php $i = $first;
    do {
      if ($i % 2 == 0) echo '<tr class="even">'; else echo '<tr>';
      echo '<td>', $i + 1, '</td><td><a href="policy.htm?n=', $number[$i], '">', $number[$i], '</a></td><td>', $holder[$i], '</td>';
      echo '<td class="num">', intdiv($premium[$i], 100), '.';
      if ($premium[$i] % 100 < 10) echo '0';
      echo $premium[$i] % 100, '</td><td>';
      if ($state[$i] == 0) echo 'draft';
      else if ($state[$i] == 1) echo '<b>active</b>';
      else if ($state[$i] == 2) echo 'suspended';
      else if ($state[$i] == 3) echo '<i>expired</i>';
      else echo 'cancelled';
      echo '</td></tr>';
      $total = $total + $premium[$i];
      $shown = $shown + 1;
      $i = $i + 1;
    } while (!($i > $last)); ?>

</table>
<div class="pager"><?php if ($page > 1) { ?><a href="?page=1">&laquo;</a> <a href="?page=<?= $page - 1 ?>">&lsaquo;</a> <?php }
    $p = $page - 3;
    if ($p < 1) $p = 1;
    do {
      if ($p == $page) echo '<b>', $p, '</b> ';
      else echo '<a href="?page=', $p, '">', $p, '</a> ';
      $p = $p + 1;
    } while (!($p > $page + 3 || $p > $pages));
    if ($page < $pages) { ?><a href="?page=<?= $page + 1 ?>">&rsaquo;</a> <a href="?page=<?= $pages ?>">&raquo;</a><?php } ?></div>
<?php } ?>

<p><?= $shown ?> rows shown, premiums <?= $total ?></p>
<?php
}
