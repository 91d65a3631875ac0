<?php
require_once __DIR__ . '/conversions.php';
function page() {
  $first = ['анна', 'Борис', 'вера', 'Глеб', 'дарья', 'Егор', 'жанна', 'Зоя', 'иван', 'Кира'];
  $last = ['Смирнов', 'иванов', 'Кузнецов', 'попов', 'Васильев', 'петров', 'Соколов', 'михайлов', 'Новиков',
    'федоров', 'Морозов', 'волков'];
  $count = 900;
  $names = [];
  for ($i = 0; $i <= $count - 1; $i++)
    $names[$i] = $last[($i * 7) % 12] . ' ' . $first[($i * 3) % 10] . ' ' . ($i % 37);
  for ($i = 1; $i <= $count - 1; $i++) {
    $t = $names[$i]; $j = $i - 1;
    while ($j >= 0 && strcmp(ansi_upper($names[$j]), ansi_upper($t)) > 0) {
      $names[$j + 1] = $names[$j];
      $j = $j - 1;
    }
    $names[$j + 1] = $t;
  }
  $letter = ''; $groups = 0; ?>

<div class="index">
<?php for ($i = 0; $i <= $count - 1; $i++) {
    $name = $names[$i];
    $p = strpos($name, ' ') + 1;
    $family = ansi_upper(substr($name, 0, 1)) . ansi_lower(substr($name, 1, $p - 2));
    $rest = substr($name, $p);
    $p = strpos($rest, ' ') + 1;
    $given = ansi_upper(substr($rest, 0, 1)) . ansi_lower(substr($rest, 1, $p - 2));
    if (ansi_upper(substr($name, 0, 1)) !== $letter) {
      if ($letter !== '') echo '</ul>';
      $letter = ansi_upper(substr($name, 0, 1));
      $groups = $groups + 1; ?>

<h3 id="l<?= $groups ?>"><?= $letter ?></h3><ul><?php
    }
    $key = str_replace('ё', 'е', ansi_lower($family . '_' . $given)); ?>

<li><a href="agent.htm?k=<?= $key ?>&amp;n=<?= substr($rest, $p, 3) ?>"><?= $family ?> <?= $given ?></a></li><?php
} ?></ul>
</div>
<p><?= $groups ?> letters, <?= $count ?> agents</p>
<?php
}
