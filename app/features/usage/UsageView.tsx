import { Button, Empty, Modal, Segmented, Space, Spin, Table, Typography, theme, type TableColumnsType } from "antd";
import { Suspense, lazy, useMemo, useState, type CSSProperties } from "react";

import type { TokenStats } from "./ledger";
import { totalsBy, usageSeries, type UsageRow, type UsageSpan } from "./usageSummary";

// The charting library is fetched only once someone opens this view.
const UsageChart = lazy(() => import("./UsageChart"));

const { Text, Title } = Typography;

// Out of sight, still read: the chart's values for screen readers.
const forScreenReaders: CSSProperties = {
  position: "absolute",
  width: 1,
  height: 1,
  overflow: "hidden",
  clip: "rect(0 0 0 0)",
  whiteSpace: "nowrap",
};

const SPAN_NAMES: Record<UsageSpan, string> = { days: "Last 30 days", months: "Last 12 months" };

// Steps of a few cents would all read "$0.01" in cents: two significant digits keep them apart.
const costTick = (amount: number) => (amount === 0 ? "$0" : `$${Number(amount.toPrecision(2))}`);

export interface UsageViewProps {
  open: boolean;
  onClose: () => void;
  stats: TokenStats;
  formatCost: (amount: number) => string;
  formatTokens: (count: number) => string;
  /** Writes every request still held to a file the user picks; rejects with the sentence to show. */
  onExport: () => Promise<void>;
}

export function UsageView({ open, onClose, stats, formatCost, formatTokens, onExport }: UsageViewProps) {
  const { token } = theme.useToken();
  const [span, setSpan] = useState<UsageSpan>("days");
  const [exportProblem, setExportProblem] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);

  const series = useMemo(() => usageSeries(stats.days, span, new Date()), [stats.days, span]);
  const labels = useMemo(() => series.map((point) => point.label), [series]);
  const costs = useMemo(() => series.map((point) => point.cost), [series]);
  const tokens = useMemo(() => series.map((point) => point.tokens), [series]);
  const colours = useMemo(
    () => ({ bar: token.colorPrimary, text: token.colorTextSecondary, grid: token.colorBorderSecondary }),
    [token.colorPrimary, token.colorTextSecondary, token.colorBorderSecondary],
  );

  const columns: TableColumnsType<UsageRow> = useMemo(
    () => [
      { title: "Name", dataIndex: "label", key: "label" },
      { title: "Requests", dataIndex: "requests", key: "requests", align: "right" },
      { title: "Tokens", key: "tokens", align: "right", render: (_, row) => formatTokens(row.totalTokens) },
      { title: "Cost", key: "cost", align: "right", render: (_, row) => formatCost(row.cost) },
      { title: "Unpriced", dataIndex: "unpriced", key: "unpriced", align: "right" },
    ],
    [formatCost, formatTokens],
  );

  const exportRequests = async () => {
    setExportProblem(null);
    setExporting(true);
    try {
      await onExport();
    } catch (failure) {
      setExportProblem(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setExporting(false);
    }
  };

  const chartTitle = (what: string) => `${what} per ${span === "days" ? "day" : "month"}, ${SPAN_NAMES[span].toLowerCase()}`;

  return (
    <Modal
      title="Usage"
      open={open}
      onCancel={onClose}
      width={640}
      footer={
        <Space>
          <Button onClick={exportRequests} loading={exporting} disabled={stats.history.length === 0}>
            Export CSV
          </Button>
          <Button type="primary" onClick={onClose}>
            Close
          </Button>
        </Space>
      }
    >
      {stats.requestCount === 0 ? (
        <Empty description="No requests recorded yet" />
      ) : (
        <Space direction="vertical" size="middle" style={{ width: "100%" }}>
          <Segmented<UsageSpan>
            value={span}
            onChange={setSpan}
            options={(Object.keys(SPAN_NAMES) as UsageSpan[]).map((value) => ({ value, label: SPAN_NAMES[value] }))}
          />
          <Suspense fallback={<Spin />}>
            {[
              { what: "Cost", values: costs, format: formatCost, formatTick: costTick },
              { what: "Tokens", values: tokens, format: formatTokens, formatTick: formatTokens },
            ].map(({ what, values, format, formatTick }) => (
              <section key={what} aria-label={chartTitle(what)}>
                <Title level={5} style={{ marginTop: 0 }}>
                  {chartTitle(what)}
                </Title>
                <UsageChart
                  title={chartTitle(what)}
                  labels={labels}
                  values={values}
                  format={format}
                  formatTick={formatTick}
                  colours={colours}
                />
                <table style={forScreenReaders} data-chart-values>
                  <caption>{chartTitle(what)}</caption>
                  <tbody>
                    {series.map((point, index) => (
                      <tr key={point.period}>
                        <th scope="row">{point.label}</th>
                        <td>{format(values[index])}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </section>
            ))}
          </Suspense>
          {[
            { by: "provider" as const, title: "By provider" },
            { by: "model" as const, title: "By model" },
          ].map(({ by, title }) => (
            <section key={by} aria-label={title}>
              <Title level={5}>{title}</Title>
              <Table<UsageRow>
                size="small"
                pagination={false}
                rowKey="key"
                columns={columns}
                dataSource={totalsBy(stats.days, by)}
              />
            </section>
          ))}
          <Text type="secondary">
            Totals cover every day with a request; the export holds the last {stats.history.length} requests.
          </Text>
          {exportProblem && <Text type="danger">{exportProblem}</Text>}
        </Space>
      )}
    </Modal>
  );
}
