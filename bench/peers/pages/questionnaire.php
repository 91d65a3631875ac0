<?php
// StrToIntDef: optional blanks and sign, then decimal digits only, else the default.
function str_to_int_def($s, $def) {
  return preg_match('/^ *[+-]?[0-9]+$/', $s) ? intval($s) : $def;
}
function check_field($kind, $value) {
  if ($value === '') return 'is required';
  switch ($kind) {
    case 'name':
      if (strlen($value) < 2) return 'is too short';
      if (strlen($value) > 40) return 'is too long';
      $first = $value[0];
      if ($first < 'A' || $first > 'Z') return 'must start with a capital letter';
      return '';
    case 'year':
      $n = str_to_int_def($value, -1);
      if ($n < 0) return 'is not a number';
      if ($n < 1920) return 'is too early';
      if ($n > 2008) return 'is too late';
      return '';
    case 'email':
      $at = strpos($value, '@');
      if ($at === false) return 'has no @';
      if ($at === 0) return 'has no name before @';
      if (strpos(substr($value, $at + 1), '.') === false) return 'has no domain';
      return '';
    case 'yesno':
      if ($value !== 'yes' && $value !== 'no') return 'must be yes or no';
      return '';
    case 'number':
      $n = str_to_int_def($value, -1);
      if ($n < 0) return 'is not a number';
      if ($n == 0) return 'must not be zero';
      if ($n > 250) return 'is too large';
      return '';
    case 'region':
      switch ($value) {
        case 'north': $zone = 1; break;
        case 'south': $zone = 2; break;
        case 'east': $zone = 3; break;
        case 'capital': $zone = 4; break;
        default: return 'is not a region we serve';
      }
      return '';
    case 'money':
      $n = str_to_int_def($value, -1);
      if ($n < 0) return 'must be written in digits';
      if ($n < 100000) return 'is below the minimum';
      if ($n % 1000 != 0) return 'must be in thousands';
      return '';
  }
  return '';
}
function page() {
  $fields = ['surname', 'birth year', 'e-mail', 'smoker', 'height', 'weight', 'region', 'sum insured'];
  $kinds = ['name', 'year', 'email', 'yesno', 'number', 'number', 'region', 'money'];
  $answers = array_fill(0, 8, '');
  $accepted = 0; $refused = 0; $problems = 0; ?>
<ul class="errors">
<?php for ($a = 1; $a <= 6000; $a++) {
  $answers[0] = 'Holder' . strval($a % 211);
  if ($a % 17 == 0) $answers[0] = '';
  if ($a % 23 == 0) $answers[0] = 'h' . strval($a);
  $answers[1] = strval(1900 + $a % 120);
  if ($a % 29 == 0) $answers[1] = 'x' . strval($a);
  $answers[2] = 'client' . strval($a) . '@mail.ru';
  if ($a % 13 == 0) $answers[2] = 'client' . strval($a) . '@mail';
  if ($a % 31 == 0) $answers[2] = '@' . strval($a);
  if ($a % 3 == 0) $answers[3] = 'yes'; else if ($a % 37 == 0) $answers[3] = 'maybe'; else $answers[3] = 'no';
  $answers[4] = strval(140 + $a % 120);
  $answers[5] = strval($a % 160);
  if ($a % 5 == 0) $answers[6] = 'north'; else if ($a % 5 == 1) $answers[6] = 'south';
  else if ($a % 5 == 2) $answers[6] = 'capital'; else if ($a % 41 == 0) $answers[6] = 'moon'; else $answers[6] = 'east';
  $answers[7] = strval($a % 9) . '00000';
  if ($a % 19 == 0) $answers[7] = strval($a % 9) . ' 000';
  $bad = 0;
  for ($f = 0; $f <= 7; $f++) {
    $msg = check_field($kinds[$f], $answers[$f]);
    if ($msg !== '') {
      $bad = $bad + 1;
      if ($a % 7 == 0) { ?>
<li>Form <?= $a ?>: <?= $fields[$f] ?> <?= $msg ?></li><?php
      }
    }
  }
  if ($bad == 0) $accepted = $accepted + 1;
  else {
    $refused = $refused + 1;
    $problems = $problems + $bad;
  }
} ?>
</ul>
<p><?= $accepted ?> accepted, <?= $refused ?> refused, <?= $problems ?> problems</p>
<?php
}
