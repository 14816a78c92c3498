// Shown when the executable was built without the interface (no ui/package.json).
const root = document.getElementById("root");
const heading = document.createElement("h1");
heading.textContent = "Orvane";
const note = document.createElement("p");
note.textContent = "This build does not include the interface. Build from a tree with ui/ to get it.";
const version = document.createElement("p");
version.className = "version";
root.append(heading, note, version);
window.__ORVANE__?.version().then((v) => {
  version.textContent = "Version " + v;
});
