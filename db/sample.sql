SET NAMES UTF8;
-- Sample data: two insurers (the first with its own calculation script), one
-- parameter of each kind, a vocabulary, a questionnaire with its answers,
-- tariff rules, a user, policy 1 and a recipient template.
-- For insurer 1 or 2, risk 1, questionnaire 1 and the sum 100000 the rules
-- give the base rate 0.05 (two matching conditions beat one) and the
-- coefficients 1.1 and 0.9: insurer 2, without a script, gets
-- 100000 * 0.05 * 1.1 * 0.9 = 4950; insurer 1's script adds a discount of
-- 0.9 for Moscow, the questionnaire's region: 4950 * 0.9 = 4455.

INSERT INTO COMPANY (UI, NAME, XSCRIPT) VALUES (1, 'Страховая компания «Север»',
  'CalcBaseCoeff;
// No base rate (BaseCoeff -1): no tariff applies, and -1 says so.
if BaseCoeff <= 0 then begin
  InsurSumm := -1;
  exit;
end;
CalcExtCoeff;
if AnkValue(''Регион'', AsString) = ''Москва'' then AddCoefficient(''Скидка для Москвы'', ''REGION'', 0.9, 2);
InsurSumm := BaseCoeff * ExtCoeff * Summ * UserCoefficient;');
INSERT INTO COMPANY (UI, NAME, XSCRIPT) VALUES (2, 'Южная страховая компания', NULL);

-- VAR_TYPE: 0 integer, 1 decimal number, 2 vocabulary entry, other text.
INSERT INTO PARAMETERS (UI, P_NAME, VAR_TYPE, GUID) VALUES (1, 'Возраст водителя', 0, '6F1C4E2A-0001-4000-8000-000000000001');
INSERT INTO PARAMETERS (UI, P_NAME, VAR_TYPE, GUID) VALUES (2, 'Мощность двигателя', 1, '6F1C4E2A-0002-4000-8000-000000000002');
INSERT INTO PARAMETERS (UI, P_NAME, VAR_TYPE, GUID) VALUES (3, 'Марка автомобиля', 2, '6F1C4E2A-0003-4000-8000-000000000003');
INSERT INTO PARAMETERS (UI, P_NAME, VAR_TYPE, GUID) VALUES (4, 'Регион', 3, '6F1C4E2A-0004-4000-8000-000000000004');

INSERT INTO S_VOCABULARY (UI, P_VALUE) VALUES (1, 'Лада');
INSERT INTO S_VOCABULARY (UI, P_VALUE) VALUES (2, 'Волга');
INSERT INTO S_VOCABULARY (UI, P_VALUE) VALUES (3, 'Москвич');
INSERT INTO S_VOCABULARY (UI, P_VALUE) VALUES (5, 'Ёрш «Люкс» №1');

INSERT INTO ANKETA (UI, GUID) VALUES (1, 'A0B1C2D3-0001-4000-8000-0000000000A1');
INSERT INTO AN_VALUES (AN_UI, PARAM_UI, P_VALUE) VALUES (1, 1, '35');
INSERT INTO AN_VALUES (AN_UI, PARAM_UI, P_VALUE) VALUES (1, 2, '75.5');
INSERT INTO AN_VALUES (AN_UI, PARAM_UI, P_VALUE) VALUES (1, 3, '3');
INSERT INTO AN_VALUES (AN_UI, PARAM_UI, P_VALUE) VALUES (1, 4, 'Москва');

-- P_CONDITION: 0 =, 1 <>, 2 >, 3 <, 4 >=, 5 <=, 6 IN.
INSERT INTO PARAM_VALUES (UI, P_NAME_UI, P_CONDITION, P_VALUE, GUID) VALUES (1, 1, 6, '18-65', 'C0000000-0001-4000-8000-000000000001');
INSERT INTO PARAM_VALUES (UI, P_NAME_UI, P_CONDITION, P_VALUE, GUID) VALUES (2, 3, 6, '1,3,5', 'C0000000-0002-4000-8000-000000000002');
INSERT INTO PARAM_VALUES (UI, P_NAME_UI, P_CONDITION, P_VALUE, GUID) VALUES (3, 4, 0, 'Москва', 'C0000000-0003-4000-8000-000000000003');
INSERT INTO PARAM_VALUES (UI, P_NAME_UI, P_CONDITION, P_VALUE, GUID) VALUES (4, 1, 3, '40', 'C0000000-0004-4000-8000-000000000004');
INSERT INTO PARAM_VALUES (UI, P_NAME_UI, P_CONDITION, P_VALUE, GUID) VALUES (5, 2, 5, '100', 'C0000000-0005-4000-8000-000000000005');

-- Base rules of both insurers for risk 1: two conditions at 0.05, one at 0.07.
INSERT INTO BASE_TAX (UI, COMPANY, TAX_TYPE, TAX, CALC_METOD, GUID) VALUES (1, 1, 1, 0.05, 0, 'B0000000-0001-4000-8000-000000000001');
INSERT INTO BASE_TAX (UI, COMPANY, TAX_TYPE, TAX, CALC_METOD, GUID) VALUES (2, 1, 1, 0.07, 0, 'B0000000-0002-4000-8000-000000000002');
INSERT INTO BASE_TAX (UI, COMPANY, TAX_TYPE, TAX, CALC_METOD, GUID) VALUES (3, 2, 1, 0.05, 0, 'B0000000-0003-4000-8000-000000000003');
INSERT INTO BASE_TAX (UI, COMPANY, TAX_TYPE, TAX, CALC_METOD, GUID) VALUES (4, 2, 1, 0.07, 0, 'B0000000-0004-4000-8000-000000000004');
INSERT INTO TAX_PARAMS (UI, BASE_TAX, PARAM_UI, GUID) VALUES (1, 1, 1, 'D0000000-0001-4000-8000-000000000001');
INSERT INTO TAX_PARAMS (UI, BASE_TAX, PARAM_UI, GUID) VALUES (2, 1, 2, 'D0000000-0002-4000-8000-000000000002');
INSERT INTO TAX_PARAMS (UI, BASE_TAX, PARAM_UI, GUID) VALUES (3, 2, 3, 'D0000000-0003-4000-8000-000000000003');
INSERT INTO TAX_PARAMS (UI, BASE_TAX, PARAM_UI, GUID) VALUES (4, 3, 1, 'D0000000-0004-4000-8000-000000000004');
INSERT INTO TAX_PARAMS (UI, BASE_TAX, PARAM_UI, GUID) VALUES (5, 3, 2, 'D0000000-0005-4000-8000-000000000005');
INSERT INTO TAX_PARAMS (UI, BASE_TAX, PARAM_UI, GUID) VALUES (6, 4, 3, 'D0000000-0006-4000-8000-000000000006');

-- Coefficients for risk 1: age under 40 gives 1.1, power up to 100 gives 0.9.
INSERT INTO COEFF_TAX (UI, COMPANY, RISK_UI, TAX, TAX_GROUP, GUID) VALUES (1, 1, 1, 1.1, 'Возраст', 'E0000000-0001-4000-8000-000000000001');
INSERT INTO COEFF_TAX (UI, COMPANY, RISK_UI, TAX, TAX_GROUP, GUID) VALUES (2, 1, 1, 0.9, 'Мощность', 'E0000000-0002-4000-8000-000000000002');
INSERT INTO COEFF_TAX (UI, COMPANY, RISK_UI, TAX, TAX_GROUP, GUID) VALUES (3, 2, 1, 1.1, 'Возраст', 'E0000000-0003-4000-8000-000000000003');
INSERT INTO COEFF_TAX (UI, COMPANY, RISK_UI, TAX, TAX_GROUP, GUID) VALUES (4, 2, 1, 0.9, 'Мощность', 'E0000000-0004-4000-8000-000000000004');
INSERT INTO COEFF_PARAMS (UI, COEFF_UI, PARAM_UI, GUID) VALUES (1, 1, 4, 'F0000000-0001-4000-8000-000000000001');
INSERT INTO COEFF_PARAMS (UI, COEFF_UI, PARAM_UI, GUID) VALUES (2, 2, 5, 'F0000000-0002-4000-8000-000000000002');
INSERT INTO COEFF_PARAMS (UI, COEFF_UI, PARAM_UI, GUID) VALUES (3, 3, 4, 'F0000000-0003-4000-8000-000000000003');
INSERT INTO COEFF_PARAMS (UI, COEFF_UI, PARAM_UI, GUID) VALUES (4, 4, 5, 'F0000000-0004-4000-8000-000000000004');

INSERT INTO USERS (UI, LOGIN, FULL_NAME) VALUES (1, 'OFFICE\ivanov', 'Иванов Иван Иванович');

-- Policy 1: one questionnaire still to be sent (MODE 0), one resent (MODE 8).
INSERT INTO FINISHED_QUESTIONNAIRES (ID, GUID, MODE, POLICY) VALUES (1, 'A0B1C2D3-0001-4000-8000-0000000000A1', 0, 1);
INSERT INTO FINISHED_QUESTIONNAIRES (ID, GUID, MODE, POLICY) VALUES (2, 'A0B1C2D3-0002-4000-8000-0000000000A2', 8, 1);

-- A recipient template (DOC_TYPE 3): copies the policy export as it is.
INSERT INTO DOCUMENT_TEMPLATES (NAME, TEMPLATE, DOC_TYPE) VALUES ('Турбо-Бухгалтер',
'<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml"/>
  <xsl:template match="@*|node()">
    <xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy>
  </xsl:template>
</xsl:stylesheet>
', 3);

-- Issued policies; their questionnaires are the answered ANKETA rows of the same GUID.
-- Premiums follow the tariff above: policy 1 is questionnaire 1 with
-- insurer 1 (500000 * 0.05 * 1.1 * 0.9 * 0.9 = 22275), policy 2 pays insurer
-- 2's base rate on its sum (350000 * 0.05 = 17500). A policy starts at
-- midnight of its first day.
INSERT INTO POLICIES (NUM, COMPANY, HOLDER, ISSUED, STARTS, PREMIUM, SUM_INSURED, NOTE) VALUES
  (1, 1, 'Петров Пётр & сын <ООО>', '2024-12-12', '2024-12-13 00:00:00', 22275, 500000.00, 'Полис №1 "Каско"');
INSERT INTO POLICIES (NUM, COMPANY, HOLDER, ISSUED, STARTS, PREMIUM, SUM_INSURED, NOTE) VALUES
  (2, 2, 'Сидорова Анна', '2024-12-20', '2025-01-01 00:00:00', 17500, 350000.00, NULL);
INSERT INTO ANKETA (UI, GUID) VALUES (2, 'A0B1C2D3-0002-4000-8000-0000000000A2');
INSERT INTO AN_VALUES (AN_UI, PARAM_UI, P_VALUE) VALUES (2, 1, '52');
INSERT INTO AN_VALUES (AN_UI, PARAM_UI, P_VALUE) VALUES (2, 4, 'Тверь');
INSERT INTO ANKETA (UI, GUID) VALUES (3, 'A0B1C2D3-0003-4000-8000-0000000000A3');
INSERT INTO AN_VALUES (AN_UI, PARAM_UI, P_VALUE) VALUES (3, 1, '27');
-- Policy 2: a questionnaire already confirmed (MODE 3), which sending leaves as it is.
INSERT INTO FINISHED_QUESTIONNAIRES (ID, GUID, MODE, POLICY) VALUES (3, 'A0B1C2D3-0003-4000-8000-0000000000A3', 3, 2);

-- The accounting recipient's template, the text of db/exchange/recipient.xsl.
INSERT INTO DOCUMENT_TEMPLATES (NAME, TEMPLATE, DOC_TYPE) VALUES ('Бухгалтерия',
'<?xml version="1.0" encoding="UTF-8"?>
<!-- The accounting recipient''s document: one line per policy with its
     holder, premium and sum insured. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="no"/>
  <xsl:template match="/office">
    <doc>
      <office><xsl:value-of select="name"/></office>
      <date><xsl:value-of select="creation-date"/></date>
      <xsl:for-each select="policies/policy">
        <policy number="{num}">
          <holder><xsl:value-of select="holder"/></holder>
          <premium><xsl:value-of select="premium"/></premium>
          <sum><xsl:value-of select="sum_insured"/></sum>
        </policy>
      </xsl:for-each>
    </doc>
  </xsl:template>
</xsl:stylesheet>
', 3);

-- Keys above come from these generators from now on.
SET GENERATOR ALL_GEN TO 100;
SET GENERATOR TRANSPORT TO 100;

COMMIT;
