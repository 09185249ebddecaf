// The guide's explanation of one of the program's messages, in the page's
// language, from the player's guide's table (GUIDE_ROWS, made from
// PLAYERS.md when the page is built).
'use strict';

// The meaning of the row whose message matches the error's first line;
// null when the guide has none.
function explainMessage(message, language) {
  const firstLine = message.split('\n')[0];
  for (const row of GUIDE_ROWS) {
    if (row.patterns.some((pattern) => new RegExp(pattern).test(firstLine))) return row[language];
  }
  return null;
}
