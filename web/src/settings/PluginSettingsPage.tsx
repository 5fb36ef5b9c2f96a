// One plug-in's settings: a control per setting its manifest declares.
import { useEffect, useState } from "react";
import { errorMessage, onEvent, pluginsApi } from "../ipc";
import { usePlugins } from "../plugins";
import { Group, Note, Page, Row, Segmented, ToggleRow } from "./blocks";
import { acceptedNumber, settingSpecs, type SettingSpec } from "./pluginSettings";

type Values = Record<string, unknown>;

function NumberSetting({ spec, value, apply }: { spec: SettingSpec; value: unknown; apply: (v: unknown) => void }) {
  const shown = typeof value === "number" ? value : typeof spec.default === "number" ? spec.default : "";
  const [text, setText] = useState(String(shown));
  useEffect(() => setText(String(shown)), [shown]);
  return (
    <span className="number-setting">
      <input
        className="input compact number"
        type="number"
        aria-label={spec.label}
        min={spec.min}
        max={spec.max}
        step={spec.step ?? 1}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          const n = acceptedNumber(e.target.value, spec);
          if (n !== null && n !== shown) apply(n);
        }}
      />
      {spec.unit && <span className="muted">{spec.unit}</span>}
    </span>
  );
}

function TextSetting({ spec, value, apply }: { spec: SettingSpec; value: unknown; apply: (v: unknown) => void }) {
  const shown = typeof value === "string" ? value : typeof spec.default === "string" ? spec.default : "";
  const [text, setText] = useState(shown);
  useEffect(() => setText(shown), [shown]);
  const commit = () => {
    if (text !== shown) apply(text);
  };
  return (
    <input
      className="input compact"
      aria-label={spec.label}
      placeholder={spec.placeholder}
      maxLength={spec.maxLength ?? 500}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === "Enter") commit();
      }}
    />
  );
}

function Setting({ spec, value, apply }: { spec: SettingSpec; value: unknown; apply: (v: unknown) => void }) {
  switch (spec.type) {
    case "toggle":
      return <ToggleRow title={spec.label} desc={spec.description} checked={value === true} onChange={(on) => apply(on)} />;
    case "choice": {
      const options = spec.options ?? [];
      const current = String(value ?? spec.default ?? "");
      const pick = (text: string) => {
        const option = options.find((o) => String(o.value) === text);
        if (option) apply(option.value);
      };
      return (
        <Row title={spec.label} desc={spec.description}>
          {options.length <= 4 ? (
            <Segmented
              label={spec.label}
              options={options.map((o) => ({ value: String(o.value), label: o.label }))}
              value={current}
              onChange={pick}
            />
          ) : (
            <select className="input compact" aria-label={spec.label} value={current} onChange={(e) => pick(e.target.value)}>
              {options.map((o) => (
                <option key={String(o.value)} value={String(o.value)}>
                  {o.label}
                </option>
              ))}
            </select>
          )}
        </Row>
      );
    }
    case "number":
      return (
        <Row title={spec.label} desc={spec.description}>
          <NumberSetting spec={spec} value={value} apply={apply} />
        </Row>
      );
    case "text":
      return (
        <Row title={spec.label} desc={spec.description}>
          <TextSetting spec={spec} value={value} apply={apply} />
        </Row>
      );
    default:
      return null;
  }
}

export function PluginSettingsPage({ pluginId }: { pluginId: string }) {
  const plugin = usePlugins((s) => s.plugins?.find((p) => p.id === pluginId) ?? null);
  const loaded = usePlugins((s) => s.plugins !== null);
  const version = plugin?.manifest.version;
  const [values, setValues] = useState<Values | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!version) return;
    let live = true;
    const read = () =>
      pluginsApi.settingsGet(pluginId).then(
        (v) => {
          if (!live) return;
          setValues(v);
          setError(null);
        },
        (err) => live && setError(errorMessage(err)),
      );
    void read();
    const off = onEvent<string>("plugins://settings-changed", (id) => {
      if (id === pluginId) void read();
    });
    return () => {
      live = false;
      void off.then((stop) => stop());
    };
  }, [pluginId, version]);

  if (!plugin) {
    return <Page title="Plugin">{loaded && <Note>That plugin isn't installed.</Note>}</Page>;
  }
  const name = plugin.manifest.name;
  const specs = settingSpecs(plugin);
  const desc = plugin.enabled ? (
    `Applies to every ${name} widget.`
  ) : (
    <>
      {name} is turned off. Turn it on in <a href="#plugins">Installed</a>.
    </>
  );
  const apply = async (key: string, value: unknown) => {
    setValues((v) => ({ ...(v ?? {}), [key]: value }));
    try {
      setValues(await pluginsApi.settingsSet(pluginId, key, value));
      setError(null);
    } catch (err) {
      setError(errorMessage(err));
    }
  };

  return (
    <Page title={name} desc={desc}>
      {error !== null && <Note tone="error">{error}</Note>}
      {specs.length === 0 ? (
        <Note>{name} has no settings.</Note>
      ) : (
        values !== null && (
          <Group>
            {specs.map((spec) => (
              <Setting key={spec.key} spec={spec} value={values[spec.key]} apply={(v) => void apply(spec.key, v)} />
            ))}
          </Group>
        )
      )}
    </Page>
  );
}
