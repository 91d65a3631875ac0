<?php
// StrToIntDef: an optional sign and decimal digits only, else the default.
function str_to_int_def($s, $def) {
  return preg_match('/^[+-]?[0-9]+$/', $s) ? intval($s) : $def;
}
function page() {
  $errors = 0; $good = 0; $report = '';
  for ($i = 1; $i <= 20000; $i++) {
    $name = '  holder ' . strval($i % 300) . '  ';
    $email = 'user' . strval($i) . '@mail' . strval($i % 7) . '.ru';
    if ($i % 11 == 0) $email = 'user' . strval($i) . '.mail.ru';
    $age = strval(16 + $i % 70);
    if ($i % 13 == 0) $age = 'x' . $age;
    $phone = '+7 (495) ' . strval(1000000 + $i * 37 % 9000000);
    while (substr($name, 0, 1) === ' ') $name = substr($name, 1);
    while (substr($name, -1) === ' ') $name = substr($name, 0, -1);
    $name = strtoupper(substr($name, 0, 1)) . substr($name, 1);
    $msg = '';
    if (strlen($name) < 3) $msg = $msg . 'name too short; ';
    $at = strpos($email, '@');
    if ($at === false) $msg = $msg . 'no @ in ' . $email . '; ';
    else if (strpos(substr($email, $at + 1), '.') === false) $msg = $msg . 'no domain; ';
    $years = str_to_int_def($age, -1);
    if ($years < 0) $msg = $msg . 'age is not a number: ' . $age . '; ';
    else if ($years < 18 || $years > 80) $msg = $msg . 'age ' . strval($years) . ' out of range; ';
    $digits = 0;
    for ($k = 0; $k < strlen($phone); $k++)
      if (strpos('0123456789', $phone[$k]) !== false) $digits = $digits + 1;
    if ($digits != 11) $msg = $msg . 'phone needs 11 digits; ';
    if (strcasecmp(substr($name, 0, 6), 'HOLDER') != 0) $msg = $msg . 'unknown holder; ';
    if ($msg === '') $good = $good + 1;
    else {
      $errors = $errors + 1;
      $report = strtoupper(substr($name, 0, 1)) . ': ' . $msg;
    }
  }
  echo $good, ' ', $errors, ' ', $report;
}
