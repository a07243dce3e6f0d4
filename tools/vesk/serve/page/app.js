// Placeholder: shows the server's version, as text.
"use strict";
fetch("/api/about")
  .then((r) => r.json())
  .then((about) => {
    document.getElementById("about").textContent = "vesk " + about.version;
  });
